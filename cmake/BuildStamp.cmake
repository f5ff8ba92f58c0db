# Writes the build stamp the credits show, as the compiler's __DATE__ and
# __TIME__ would word it ("Mmm dd yyyy", "hh:mm:ss", UTC), into the header
# OUT, touching it only when the stamp changes. Both builds (native and web)
# run this, so that their recordings hold the same stamp: the time is
# SOURCE_DATE_EPOCH when it is set, else the time of the last commit of
# SOURCE_DIR, else now.
# Usage: cmake -DSOURCE_DIR=... -DOUT=.../build_stamp.h -P BuildStamp.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()
string(TIMESTAMP month "%m" UTC)
math(EXPR month_index "${month} - 1")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET months ${month_index} month_name)
string(TIMESTAMP day_year "%d %Y" UTC)
string(TIMESTAMP time "%H:%M:%S" UTC)
set(text "// Written by cmake/BuildStamp.cmake.\n#pragma once\n"
         "#define AMOUR_BUILD_DATE \"${month_name} ${day_year}\"\n"
         "#define AMOUR_BUILD_TIME \"${time}\"\n")
string(CONCAT text ${text})
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
