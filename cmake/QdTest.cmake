# qd_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [PROPERTIES <ctest props...>]
#             [PEERS <peers>[=<filter>]...])
# One GoogleTest executable; its cases are registered with CTest one by one. Without QD_BUILD_TESTS it adds
# nothing. Executables labelled "concurrency" also join the target qd_concurrency_tests, which builds just
# what the ThreadSanitizer run needs. PEERS: see qd_discover_tests.
function(qd_add_test name)
  if(NOT QD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES;PEERS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set(props TIMEOUT 300 ${T_PROPERTIES})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if("concurrency" IN_LIST T_LABELS)
    if(NOT TARGET qd_concurrency_tests)
      add_custom_target(qd_concurrency_tests)
    endif()
    add_dependencies(qd_concurrency_tests ${name})
  endif()
  qd_discover_tests(${name} PEERS ${T_PEERS} PROPERTIES ${props})
endfunction()

# The test peers of scripts/peers, one lock each; "s3" stands for both S3 servers (s3rver and its fork that
# checks signatures), which the S3 tests use side by side.
set(QD_TEST_PEERS dav s3 azurite ftp sftp)

# qd_discover_tests(<target> [PEERS <peer>[=<filter>]...] [PROPERTIES <ctest props...>])
# Registers the cases of a GoogleTest executable with CTest. PEERS names the peers of scripts/peers that its
# cases use: such a case holds the lock qd_peer_<peer> while it runs, so that two cases never meet on a peer,
# whatever ctest -j is. A case may freeze its peer or read a whole account, which would stall or mislead any
# other case on that peer at the time. A plain <peer> is the peer of every case; "<peer>=<filter>" is the peer
# of the cases that the GoogleTest filter names (patterns separated by ":"), and cases named by no filter use
# no peer. Each case uses at most one peer: ctest takes a lock list, but a list does not survive the way
# GoogleTest's discovery hands properties on. PROPERTIES must not set RESOURCE_LOCK.
function(qd_discover_tests target)
  cmake_parse_arguments(D "" "" "PEERS;PROPERTIES" ${ARGN})
  if("RESOURCE_LOCK" IN_LIST D_PROPERTIES AND D_PEERS)
    message(FATAL_ERROR "${target}: PEERS and a RESOURCE_LOCK of its own cannot be combined")
  endif()
  set(whole "")
  set(rest "")
  foreach(entry IN LISTS D_PEERS)
    if(NOT entry MATCHES "^([a-z0-9]+)(=(.+))?$")
      message(FATAL_ERROR "${target}: PEERS entry \"${entry}\" is not <peer> or <peer>=<filter>")
    endif()
    set(peer "${CMAKE_MATCH_1}")
    set(filter "${CMAKE_MATCH_3}")
    if(NOT peer IN_LIST QD_TEST_PEERS)
      message(FATAL_ERROR "${target}: unknown test peer \"${peer}\" (known: ${QD_TEST_PEERS})")
    endif()
    if(filter STREQUAL "")
      set(whole ${peer})
      continue()
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                         PROPERTIES ${D_PROPERTIES} RESOURCE_LOCK qd_peer_${peer})
    string(APPEND rest ":${filter}")
  endforeach()
  list(LENGTH D_PEERS count)
  if(whole AND count GREATER 1)
    message(FATAL_ERROR "${target}: a peer of every case leaves no room for the peers of some cases")
  endif()
  if(whole)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${D_PROPERTIES} RESOURCE_LOCK qd_peer_${whole})
  elseif(rest STREQUAL "")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${D_PROPERTIES})
  else()
    string(SUBSTRING "${rest}" 1 -1 rest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "*-${rest}" PROPERTIES ${D_PROPERTIES})
  endif()
endfunction()

# qd_test_library(<name> <sources...>): a static library that only tests link; absent without QD_BUILD_TESTS.
macro(qd_test_library name)
  if(QD_BUILD_TESTS)
    add_library(${name} STATIC ${ARGN})
  endif()
endmacro()
