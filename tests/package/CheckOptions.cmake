# Fails unless a program's --help, its manual page and (when given) its bash completion name the
# same options, one by one, so that an option added to one is added to the others.
#   cmake -DPROGRAM=<program> -DMANUAL=<page source> [-DCOMPLETION=<completion script>]
#         -P CheckOptions.cmake
cmake_minimum_required(VERSION 3.25)

# The options named in `text`: "-x" and "--word", each after the start, a space, a comma or a
# quote.
function(options_in text out)
  string(REGEX MATCHALL "(^|[ ,\"])(--[A-Za-z0-9][A-Za-z0-9-]*|-[A-Za-z0-9])" found "${text}")
  set(options)
  foreach(option IN LISTS found)
    string(REGEX REPLACE "^[ ,\"]" "" option "${option}")
    list(APPEND options "${option}")
  endforeach()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# The lines of `text` as a list (semicolons, which lists cannot hold, made commas).
function(lines_of text out)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} ${text} PARENT_SCOPE)
endfunction()

# --help: the option table's lines start with spaces and a dash; the options stand before the two
# spaces that start their description.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
lines_of("${help}" lines)
set(in_help)
foreach(line IN LISTS lines)
  if(line MATCHES "^ +-")
    string(REGEX REPLACE "^ +" "" head "${line}")
    string(REGEX REPLACE "  .*$" "" head "${head}")
    options_in("${head}" options)
    list(APPEND in_help ${options})
  endif()
endforeach()

# The manual page: the line after each .TP of the OPTIONS section names its options.
file(READ ${MANUAL} manual)
lines_of("${manual}" lines)
set(in_manual)
set(section "")
set(tag FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH +\"?([^\"]*)")
    set(section "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "OPTIONS" AND line MATCHES "^\\.TP")
    set(tag TRUE)
  elseif(tag)
    set(tag FALSE)
    string(REPLACE "\\-" "-" line "${line}")
    string(REGEX REPLACE "\\\\f[BIRP]" "" line "${line}")
    options_in("${line}" options)
    list(APPEND in_manual ${options})
  endif()
endforeach()

function(compare what listed)
  set(missing ${in_help})
  list(REMOVE_ITEM missing ${listed})
  set(extra ${listed})
  list(REMOVE_ITEM extra ${in_help})
  if(missing OR extra)
    set(differ TRUE PARENT_SCOPE)
    message(SEND_ERROR "${what} and ${PROGRAM} --help differ:\n"
                       "  in --help, not in ${what}: ${missing}\n"
                       "  in ${what}, not in --help: ${extra}")
  endif()
endfunction()

if(NOT in_help)
  message(FATAL_ERROR "no options found in ${PROGRAM} --help")
endif()
compare("the manual page ${MANUAL}" "${in_manual}")

# The completion: the words of its options="..." list.
if(COMPLETION)
  file(READ ${COMPLETION} completion)
  if(NOT completion MATCHES "options=\"([^\"]*)\"")
    message(FATAL_ERROR "no options=\"...\" list in ${COMPLETION}")
  endif()
  string(REGEX REPLACE "[ \t\n]+" ";" words "${CMAKE_MATCH_1}")
  list(REMOVE_ITEM words "")
  compare("the bash completion ${COMPLETION}" "${words}")
endif()
if(NOT differ)
  list(LENGTH in_help count)
  message(STATUS "${count} options, the same in --help and the documents")
endif()
