// One message shown: its header fields, its text, its HTML part in a
// sandbox that reaches nothing, its attachments.
import PostalMime from 'postal-mime';
import { baseName, bytesText, esc, grouped, kScanHeadings, stateDetail, stateOf } from './format.js';

// A message's HTML part is shown in a sandboxed frame (no script, no form,
// no plugin) under this policy: nothing from the network, its images and
// fonts from data: URLs only, its styles inline.
const kHtmlPolicy =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; " +
  "base-uri 'none'; form-action 'none'";

// What the policy does not govern: a <link> of any kind (preconnect and
// dns-prefetch are no fetch, and open a connection all the same), a
// <meta http-equiv> (refresh navigates the frame, others turn prefetching
// on or name links), a <base>; and a frame of the message's own, whose
// document would be parsed apart. Each is taken out of the parsed HTML
// (in templates too, which a declarative shadow root would bring to life)
// before the frame is given it, with the policy and no DNS prefetching
// in front.
const kReachingOut =
  'link, meta[http-equiv], base, script, iframe, frame, frameset, object, embed, portal, fencedframe';

export function previewDocument(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const clean = (root) => {
    for (const element of root.querySelectorAll(kReachingOut)) element.remove();
    for (const template of root.querySelectorAll('template')) clean(template.content);
  };
  clean(doc);
  const meta = (name, content) => {
    const element = doc.createElement('meta');
    element.httpEquiv = name;
    element.content = content;
    return element;
  };
  doc.head.prepend(
    meta('Content-Security-Policy', kHtmlPolicy),
    meta('x-dns-prefetch-control', 'off'),
  );
  return `<!doctype html>${doc.documentElement.outerHTML}`;
}

function headerValue(mail, key) {
  const header = (mail.headers || []).find((h) => h.key === key);
  return header ? header.value : '';
}

// Shows `row` in `pane`, once its bytes are parsed, unless `stillWanted()`
// says another was chosen meanwhile. `save(blob, name)` saves a file.
export async function showMessage(pane, row, { stillWanted, save }) {
  pane.hidden = false;
  const state = stateOf(row);
  if (!row.bytes) {
    pane.innerHTML = `<h2>${esc(row.subject || '(no subject)')}</h2><p>This message was not saved: ${esc(state.text)}</p>`;
    return;
  }
  let mail;
  try {
    mail = await PostalMime.parse(row.bytes);
  } catch (e) {
    mail = { headers: [], text: new TextDecoder().decode(row.bytes), attachments: [] };
  }
  if (!stillWanted()) return;
  const address = (a) => (a ? (a.name ? `${a.name} <${a.address || ''}>` : a.address || '') : '');
  const list = (l) => (l || []).map(address).join(', ');
  const fields = [
    ['From', address(mail.from) || row.from],
    ['To', list(mail.to)],
    ['Cc', list(mail.cc)],
    ['Date', headerValue(mail, 'date') || row.date],
    ['Subject', mail.subject || row.subject],
  ].filter(([, v]) => v);
  const detail = stateDetail(row);
  const facts =
    `${esc(kScanHeadings[row.scan] || row.scan)} \u00b7 number ${row.number} \u00b7 ` +
    `${grouped(row.size)} bytes at offset ${grouped(row.offset)} \u00b7 ` +
    `<span class="state ${state.name}">${esc(state.text)}</span>${detail ? ` ${esc(detail)}` : ''}`;
  pane.innerHTML =
    `<h2>${esc(mail.subject || row.subject || '(no subject)')}</h2>` +
    `<p class="note">${facts}<br>SHA-256 ${esc(row.sha256)}<br>Saved as <code>${esc(row.path)}</code> ` +
    `<a id="save-one" href="#">save this .eml</a></p>` +
    `<dl>${fields.map(([k, v]) => `<dt>${k}</dt><dd>${esc(v)}</dd>`).join('')}</dl>` +
    (mail.text ? `<pre id="text"></pre>` : '') +
    (mail.html
      ? `<p class="note">HTML part, shown without scripts and without anything from the network:</p><iframe id="html" sandbox referrerpolicy="no-referrer"></iframe>`
      : '') +
    (mail.attachments && mail.attachments.length ? `<h3>Attachments</h3><ul id="attachments"></ul>` : '');
  const $ = (selector) => pane.querySelector(selector);
  if (mail.text) $('#text').textContent = mail.text;
  if (mail.html) $('#html').srcdoc = previewDocument(mail.html);
  $('#save-one').addEventListener('click', (e) => {
    e.preventDefault();
    save(new Blob([row.bytes], { type: 'message/rfc822' }), baseName(row.path));
  });
  if (mail.attachments && mail.attachments.length) {
    const ul = $('#attachments');
    mail.attachments.forEach((a, i) => {
      const li = document.createElement('li');
      const link = document.createElement('a');
      const name = a.filename || `attachment-${i + 1}`;
      const blob = new Blob([a.content], { type: 'application/octet-stream' });
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.textContent = name;
      li.append(link, ` (${a.mimeType}, ${bytesText(blob.size)})`);
      ul.append(li);
    });
  }
}
