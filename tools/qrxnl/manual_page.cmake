# Writes qrxnl.1, the manual page, from the tool's --help and the --help of
# each command it lists: cmake -DQRXNL=TOOL -DOUTPUT=FILE -P manual_page.cmake
function(help_of out)
  execute_process(COMMAND ${QRXNL} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qrxnl ${ARGN} --help failed: ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help as preformatted roff: backslashes escaped, and a line that
# starts with "." or "'" kept from reading as a request.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

help_of(top)
string(FIND "${top}" "\nSubcommands:\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "qrxnl --help lists no commands")
endif()
string(SUBSTRING "${top}" ${at} -1 listing)
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" commands "${listing}")

as_roff(body "${top}")
set(page ".TH QRXNL 1 \"\" \"qrxnl 1.0\" \"User Commands\"\n.SH NAME\nqrxnl \\- messages of the national-language library QRXNL001\n.SH SYNOPSIS\n.B qrxnl\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n.SH DESCRIPTION\n${body}")
foreach(entry IN LISTS commands)
  string(STRIP "${entry}" command)
  help_of(text ${command})
  as_roff(body "${text}")
  string(APPEND page ".SH COMMAND ${command}\n${body}")
endforeach()
file(WRITE ${OUTPUT} "${page}")
