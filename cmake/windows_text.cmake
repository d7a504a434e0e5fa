# A text file for the Windows zip, with CR LF line ends:
#   cmake -DINPUT=<file> -DOUTPUT=<file> [-DGROFF=<groff>]
#         [-DPYTHON=<python3> -DMARKDOWN=<plain_text.py>] -P windows_text.cmake
# With GROFF, INPUT is a manual page, rendered as plain text of 80 columns;
# with MARKDOWN, Markdown made plain text.
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT}
    OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
elseif(MARKDOWN)
  execute_process(COMMAND ${PYTHON} ${MARKDOWN} ${INPUT} ${OUTPUT}.plain COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${OUTPUT}.plain text)
  file(REMOVE ${OUTPUT}.plain)
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
