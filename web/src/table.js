// The table of the messages a run told. A run may list hundreds of
// thousands of rows: the table draws only those in view, and a few more
// above and below, each a fixed height, in a space as high as all of them
// (the table is placed in it where the first row drawn stands). Sorting
// and filtering work on arrays of the rows, not on elements.
//
// A row is a message event of the run (store.js) with its place in the
// run (`order`) and its bytes once kept.
import { dateText, esc, flagWords, grouped, kScanTitles, senderName, stateDetail, stateOf } from './format.js';

const kStep = 16; // rows drawn past the view, and how far a scroll goes before they are drawn anew

const $ = (id) => document.getElementById(id);

// The keys that step through the rows: one, a view's worth, to either end.
function stepped(key, index, count, page) {
  switch (key) {
    case 'ArrowDown':
      return index + 1;
    case 'ArrowUp':
      return index < 0 ? 0 : index - 1;
    case 'PageDown':
      return index + page;
    case 'PageUp':
      return index - page;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
  }
  return null;
}

function matches(row, needle) {
  return (
    [row.subject, row.from, row.path, row.scan, row.date, row.source].some((v) =>
      String(v ?? '').toLowerCase().includes(needle),
    ) || stateOf(row).text.toLowerCase().includes(needle)
  );
}

export class Table {
  // `onCurrent(row)`: a row was made the one shown; `onSelection(count)`:
  // the rows selected changed.
  constructor({ onCurrent, onSelection }) {
    this.onCurrent = onCurrent;
    this.onSelection = onSelection;
    this.rows = []; // in the run's order
    this.sort = { key: 'order', dir: 1 };
    this.filter = '';
    this.selected = new Set();
    this.current = null;
    this.sorted = []; // every row, in the sort's order
    this.shown = []; // those the filter lets through, in that order
    this.shownBy = null; // the filter's text they were found with
    this.drawn = { rows: null, start: 0, end: 0 };
    this.rowHeight = 29; // as drawn (style.css), measured from the first row drawn
  }

  // No rows, none selected, none current.
  clear() {
    this.rows = [];
    this.selected.clear();
    this.current = null;
    this.sorted = this.shown = [];
    this.drawn.rows = null;
  }

  // After the run: its rows sorted, filtered and drawn from the top.
  show(rows) {
    this.rows = rows;
    this.redo();
  }

  // After the run, or a new sort: the rows sorted, filtered and drawn from
  // the top.
  redo() {
    // The folder file of each message, when there are several.
    $('messages').classList.toggle('one-source', new Set(this.rows.map((r) => r.source)).size <= 1);
    this.sorted = this.sortedRows();
    this.shownBy = null;
    this.filterRows();
    $('table-wrap').scrollTop = 0;
    this.draw(true);
    for (const th of document.querySelectorAll('#messages th[data-key]')) {
      th.classList.toggle('sorted-up', th.dataset.key === this.sort.key && this.sort.dir > 0);
      th.classList.toggle('sorted-down', th.dataset.key === this.sort.key && this.sort.dir < 0);
    }
    this.onSelection(this.selected.size);
  }

  // Every row in the sort's order: the run's order, or by a column (ties in
  // the run's order), each row's key taken once.
  sortedRows() {
    const { key, dir } = this.sort;
    const rows = this.rows;
    if (key === 'order') return dir > 0 ? rows : [...rows].reverse();
    const keys = rows.map(key === 'state' ? (r) => stateOf(r).text : (r) => r[key] ?? '');
    const numbers = keys.every((k) => typeof k === 'number');
    const order = Array.from(rows, (_, i) => i);
    order.sort((a, b) => {
      const c = numbers ? keys[a] - keys[b] : String(keys[a]).localeCompare(String(keys[b]));
      return c * dir || a - b;
    });
    return order.map((i) => rows[i]);
  }

  // The rows the filter lets through, in the sort's order. A filter that
  // holds the last one's text looks only at the rows that one let through.
  filterRows() {
    const needle = this.filter.trim().toLowerCase();
    const from = this.shownBy !== null && needle.includes(this.shownBy) ? this.shown : this.sorted;
    this.shown = needle ? from.filter((r) => matches(r, needle)) : this.sorted;
    this.shownBy = needle;
    const total = grouped(this.rows.length);
    $('shown').textContent = needle
      ? `${grouped(this.shown.length)} of ${total} shown`
      : `${total} listed`;
  }

  rowHtml(row) {
    const state = stateOf(row);
    const detail = stateDetail(row);
    const flags = flagWords(row.flags);
    return (
      `<tr data-order="${row.order}" data-sha256="${esc(row.sha256 || '')}"` +
      `${this.current === row ? ' class="current"' : ''}>` +
      `<td class="check"><input type="checkbox"${this.selected.has(row) ? ' checked' : ''}` +
      `${row.bytes ? '' : ' disabled'}></td>` +
      `<td class="num">${row.order}</td>` +
      `<td><span class="scan ${esc(row.scan)}">${esc(kScanTitles[row.scan] || row.scan)}</span></td>` +
      `<td class="subject" title="${esc(row.subject)}">${row.subject ? esc(row.subject) : '<i>(no subject)</i>'}</td>` +
      `<td class="from" title="${esc(row.from || '')}">${esc(senderName(row.from))}</td>` +
      `<td title="${esc(row.date || '')}">${esc(dateText(row.date))}</td>` +
      `<td class="num">${grouped(row.size)}</td>` +
      `<td title="${esc(state.text)}${detail ? `: ${esc(detail)}` : ''}${flags ? ` (${esc(flags)})` : ''}">` +
      `<span class="state ${state.name}">${esc(state.text)}</span>` +
      `${flags ? ` <span class="flags" title="the folder's index">${esc(flags)}</span>` : ''}</td>` +
      `<td class="source" title="${esc(row.source)}">${esc(row.source)}</td></tr>`
    );
  }

  // Draws the rows in view (again, with `again`, as when they changed).
  draw(again) {
    const wrap = $('table-wrap');
    const rows = this.shown;
    const height = this.rowHeight;
    const head = document.querySelector('#messages thead').offsetHeight;
    $('rows-space').style.height = `${head + rows.length * height}px`;
    const first = Math.floor(wrap.scrollTop / height);
    const last = Math.ceil((wrap.scrollTop + wrap.clientHeight) / height);
    const start = Math.max(0, (Math.floor(first / kStep) - 1) * kStep);
    const end = Math.min(rows.length, (Math.floor(last / kStep) + 2) * kStep);
    const drawn = this.drawn;
    if (!again && drawn.rows === rows && drawn.start === start && drawn.end === end) return;
    Object.assign(drawn, { rows, start, end });
    $('messages').style.top = `${start * height}px`;
    const body = document.querySelector('#messages tbody');
    body.innerHTML = rows.slice(start, end).map((r) => this.rowHtml(r)).join('');
    const tr = body.firstElementChild;
    const measured = tr && tr.getBoundingClientRect().height;
    if (measured > 0 && Math.abs(measured - height) > 0.01) {
      this.rowHeight = measured;
      this.draw(true);
    }
  }

  rowOf(element) {
    const tr = element.closest('tr');
    return tr && this.rows[Number(tr.dataset.order) - 1];
  }

  // Makes `row` the one shown, scrolled into view when it is not.
  makeCurrent(row) {
    this.current = row;
    const index = this.shown.indexOf(row);
    if (index >= 0) {
      const wrap = $('table-wrap');
      const head = document.querySelector('#messages thead').offsetHeight;
      const top = index * this.rowHeight;
      if (top < wrap.scrollTop) wrap.scrollTop = top;
      else if (top + this.rowHeight + head > wrap.scrollTop + wrap.clientHeight)
        wrap.scrollTop = top + this.rowHeight + head - wrap.clientHeight;
    }
    this.draw();
    for (const tr of document.querySelectorAll('#messages tbody tr'))
      tr.classList.toggle('current', Number(tr.dataset.order) === row.order);
    this.onCurrent(row);
  }

  toggle(row, on) {
    if (on) this.selected.add(row);
    else this.selected.delete(row);
  }

  // The table's clicks, keys, scrolling and filter.
  listen() {
    document.querySelector('#messages thead').addEventListener('click', (e) => {
      const th = e.target.closest('th[data-key]');
      if (!th) return;
      const key = th.dataset.key;
      this.sort = { key, dir: this.sort.key === key ? -this.sort.dir : 1 };
      this.redo();
    });
    document.querySelector('#messages tbody').addEventListener('click', (e) => {
      const row = this.rowOf(e.target);
      if (!row) return;
      if (e.target.matches('input[type=checkbox]')) {
        this.toggle(row, e.target.checked);
        this.onSelection(this.selected.size);
        return;
      }
      this.makeCurrent(row);
    });
    const wrap = $('table-wrap');
    wrap.addEventListener('scroll', () => this.draw());
    window.addEventListener('resize', () => this.shown.length && this.draw());
    wrap.addEventListener('keydown', (e) => {
      const rows = this.shown;
      if (e.key === ' ' && this.current && !e.target.matches('input')) {
        e.preventDefault();
        const row = this.current;
        if (!row.bytes) return;
        this.toggle(row, !this.selected.has(row));
        this.draw(true);
        this.onSelection(this.selected.size);
        return;
      }
      const page = Math.max(1, Math.floor(wrap.clientHeight / this.rowHeight) - 1);
      const to = stepped(e.key, rows.indexOf(this.current), rows.length, page);
      if (to === null || rows.length === 0) return;
      e.preventDefault();
      this.makeCurrent(rows[Math.min(rows.length - 1, Math.max(0, to))]);
    });
    $('select-all').addEventListener('change', (e) => {
      for (const row of this.shown) if (row.bytes) this.toggle(row, e.target.checked);
      this.draw(true);
      this.onSelection(this.selected.size);
    });
    $('filter').addEventListener('input', (e) => {
      this.filter = e.target.value;
      this.filterRows();
      $('table-wrap').scrollTop = 0;
      this.draw(true);
    });
  }
}
