# Makes the man page zervo.1 from the program's own help, so that the page
# says what `zervo --help` and `zervo recover --help` say and no more:
# help2man reads the recover command's help (its options and the exit
# statuses) and `zervo --version`; the program's top-level help gives the
# description and the options given without the command (--version).
#
#   cmake -DHELP2MAN=help2man -DPROGRAM=zervo -DOUTPUT=zervo.1 -P zervo.1.cmake
foreach(var HELP2MAN PROGRAM OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "zervo.1.cmake: ${var} is not set")
  endif()
endforeach()

function(help out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zervo.1.cmake: ${PROGRAM} ${ARGN} --help exited ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff reads it: a backslash printed, a hyphen a hyphen-minus.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help(top)
help(recover recover)

# The top-level help's first line: "zervo: recovers ...".
string(REGEX MATCH "^[^\n]*" description "${top}")
string(REGEX REPLACE "^zervo: " "" description "${description}")
roff(description "${description}")
# The recover command's first line names the page.
string(REGEX MATCH "^[^\n]*" name "${recover}")
string(SUBSTRING "${name}" 0 1 first)
string(SUBSTRING "${name}" 1 -1 name)
string(TOLOWER "${first}" first)
set(name "${first}${name}")

# The top-level options that the recover command's help does not list
# (its lines as a CMake list: a semicolon in them is held apart).
string(REPLACE ";" "<semicolon>" top_lines "${top}")
string(REPLACE "\n" ";" top_lines "${top_lines}")
set(alone "")
foreach(line IN LISTS top_lines)
  if(line MATCHES "^  (-[^ ]+)  +(.*)$")
    set(tag "${CMAKE_MATCH_1}")
    string(REPLACE "<semicolon>" ";" what "${CMAKE_MATCH_2}")
    string(REPLACE "," ";" names "${tag}")
    set(known TRUE)
    foreach(option IN LISTS names)
      string(REGEX MATCH "(^|\n)  ([^ ]*,)?${option}[ ,]" found "${recover}")
      if(NOT found)
        set(known FALSE)
      endif()
    endforeach()
    if(NOT known)
      roff(tag "${tag}")
      roff(what "${what}")
      string(APPEND alone ".TP\n\\fB${tag}\\fR\n${what}\n")
    endif()
  endif()
endforeach()

set(include "${OUTPUT}.h2m")
file(WRITE "${include}" "[DESCRIPTION]\n.B zervo\n${description}\n")
execute_process(
  COMMAND ${HELP2MAN} --no-info "--help-option=recover --help"
          "--name=${name}" "--include=${include}" "--output=${OUTPUT}.tmp" ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zervo.1.cmake: help2man exited ${status}")
endif()
file(READ "${OUTPUT}.tmp" page)
file(REMOVE "${OUTPUT}.tmp" "${include}")

# The help's "Exit status:" block is a section of its own, and the options
# given without the command stand at the end of the options, before it.
set(exit_heading ".SS \"Exit status:\"\n")
string(FIND "${page}" "${exit_heading}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "zervo.1.cmake: help2man's page has no 'Exit status:' block")
endif()
if(alone)
  set(alone ".PP\nWithout the \\fBrecover\\fR command:\n${alone}")
endif()
string(REPLACE "${exit_heading}" "${alone}.SH \"EXIT STATUS\"\n" page "${page}")
# "-h,--help": help2man sets the short name in bold only (it expects ", ").
string(REGEX REPLACE "\n\\\\fB(\\\\-[A-Za-z0-9])\\\\fR,(\\\\-\\\\-[-A-Za-z0-9\\\\]+)"
       "\n\\\\fB\\1\\\\fR,\\\\fB\\2\\\\fR" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
