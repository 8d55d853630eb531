# cmake -DIN=<script> -DOUT=<copy> -P root-script-test-copy.cmake
# Writes the test copy of a root script: its one line "tools=/usr/bin" becomes
# a read of QUORVEL_TEST_TOOL_DIR, so tests can hand the copy fake tools. The
# script itself names /usr/bin alone and honours no such variable.
file(READ ${IN} text)
string(REGEX MATCHALL "\ntools=/usr/bin\n" lines "${text}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${IN}: expected one line \"tools=/usr/bin\", found ${count}")
endif()
string(REPLACE "\ntools=/usr/bin\n" [[

# Test copy: the folder of the fake tools comes from the test.
case ${QUORVEL_TEST_TOOL_DIR:-} in
  /*) tools=$QUORVEL_TEST_TOOL_DIR ;;
  *) echo "QUORVEL_TEST_TOOL_DIR must name an absolute folder" >&2; exit 70 ;;
esac
]] text "${text}")
file(WRITE ${OUT} "${text}")
file(CHMOD ${OUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
