# The user's own row of private folders in /tmp (/tmp/tavrin-UID, .1 … .7), before and after the
# suite: every test keeps to a row of its own (TAVRIN_RUNTIME_ROOT), so nothing in the user's row
# is new after it. Run by ctest around every test (a fixture):
#   cmake -DMODE=before|after -DSTATE=FILE -P realrow.cmake
# Only what is new counts: a row the user's own tavrin keeps is left out of the judgement.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB rows LIST_DIRECTORIES true "/tmp/tavrin-${uid}" "/tmp/tavrin-${uid}.*")
set(seen ${rows})
foreach(row IN LISTS rows)
  if(IS_DIRECTORY "${row}" AND NOT IS_SYMLINK "${row}")
    file(GLOB entries LIST_DIRECTORIES true "${row}/*" "${row}/.*")
    list(APPEND seen ${entries})
  endif()
endforeach()

if(MODE STREQUAL "before")
  file(WRITE "${STATE}" "${seen}")
elseif(MODE STREQUAL "after")
  set(before "")
  if(EXISTS "${STATE}")
    file(READ "${STATE}" before)
  endif()
  set(new ${seen})
  if(before)
    list(REMOVE_ITEM new ${before})
  endif()
  if(new)
    list(JOIN new "\n  " shown)
    message(FATAL_ERROR "a test made these in the user's own row in /tmp (tests keep to rows of their own):\n  ${shown}")
  endif()
else()
  message(FATAL_ERROR "MODE is before or after")
endif()
