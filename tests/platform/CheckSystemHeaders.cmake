# The operating system's own headers are included only by the platform layers, platform/posix and
# platform/win32; every other folder of the program builds on their portable headers in
# platform/. Run with -DSOURCE=<the source folder>.
#
# Not checked: the window program (ui/, platform/qt/), which builds on Qt and runs on Linux only,
# and the tests and benchmarks (tests/, bench/), which drive the programs of the Linux build as
# processes (signals, pipes, file size limits).
#
# EXCEPTIONS would list files that may still include such headers; none may. An entry that no
# longer includes any fails the check too, so that the list only shrinks.
cmake_minimum_required(VERSION 3.25)
set(CHECKED core codecs writers engine cli platform fuzz)
set(LAYERS platform/posix platform/win32 platform/qt)
set(EXCEPTIONS "")
# POSIX, Linux and Windows headers; C++'s own headers (<csignal>, <cstdio>, ...) are the
# language's, and so is <filesystem>.
set(SYSTEM_HEADER
  "(unistd|fcntl|poll|dirent|dlfcn|signal|sched|pthread|spawn|termios|pwd|grp|malloc|libgen|fnmatch|glob|syslog|utime|semaphore|netdb|ifaddrs|mntent|aio|ftw|wordexp|sys/[a-z_/]+|linux/[a-z_/]+|asm/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+|windows|winbase|windef|winnt|winioctl|winsock2?|ws2tcpip|shellapi|shlobj|io|direct|process|conio|tchar|fileapi|handleapi|processthreadsapi|synchapi|libloaderapi|consoleapi|errhandlingapi|ntdef|winternl)\\.h")

if(NOT SOURCE)
  message(FATAL_ERROR "SOURCE is not set")
endif()
set(offenders "")
set(seen "")
foreach(folder IN LISTS CHECKED)
  file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/${folder}/*.h ${SOURCE}/${folder}/*.hpp
       ${SOURCE}/${folder}/*.cpp ${SOURCE}/${folder}/*.cc)
  foreach(file IN LISTS files)
    set(inLayer FALSE)
    foreach(layer IN LISTS LAYERS)
      string(FIND "${file}" "${layer}/" at)
      if(at EQUAL 0)
        set(inLayer TRUE)
      endif()
    endforeach()
    if(inLayer)
      continue()
    endif()
    file(STRINGS ${SOURCE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<${SYSTEM_HEADER}>")
    if(NOT includes)
      continue()
    endif()
    if(file IN_LIST EXCEPTIONS)
      list(APPEND seen ${file})
      continue()
    endif()
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      string(APPEND offenders "  ${file}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

set(stale "")
foreach(file IN LISTS EXCEPTIONS)
  if(NOT file IN_LIST seen)
    string(APPEND stale "  ${file}\n")
  endif()
endforeach()

if(offenders)
  message(SEND_ERROR "The operating system's headers belong in platform/posix and platform/win32 "
                     "(a portable header in platform/ offers what the code needs):\n${offenders}")
endif()
if(stale)
  message(SEND_ERROR "These files include no operating-system header any more: remove them from "
                     "EXCEPTIONS in tests/platform/CheckSystemHeaders.cmake:\n${stale}")
endif()
message(STATUS "System headers only in the platform layers")
