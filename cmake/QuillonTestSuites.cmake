# Registers a GoogleTest executable's tests with CTest, one CTest test per GoogleTest suite: the suite's tests
# run one after another in one process, so the process start-up (a large sanitized program, JUCE, the X
# connection) is paid once per suite instead of once per test. Suites named in OWN_PROCESS_SUITES keep one
# process per test (tests that start programs of their own, or whose cost is worth spreading over the cores).
# Suites named in SERIAL_SUITES run while no other test runs (CTest's RUN_SERIAL).
#
# The list of tests is read from the executable (--gtest_list_tests) when CTest runs and the executable is newer
# than the last list, as gtest_discover_tests does in its PRE_TEST mode.
#
# Every test carries its executable's name as a label (`ctest -L test_deck` runs one folder's tests).
#
# With QUILLON_TESTS_ONE_BY_ONE=1 in CTest's environment every test gets a CTest test (and process) of its own,
# named Suite.Test, so that `QUILLON_TESTS_ONE_BY_ONE=1 ctest -R 'Suite\.Test$'` runs exactly one test.

set(QL_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# Every test process runs on an X server of its own (tools/own-display.sh says why).
set(QL_TEST_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/../tools/own-display.sh")

# quillon_add_test_suites(<target> ENVIRONMENT <list> TIMEOUT <seconds per test> OWN_PROCESS_SUITES <names...>
#                         SERIAL_SUITES <names...>)
function(quillon_add_test_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT;OWN_PROCESS_SUITES;SERIAL_SUITES" ${ARGN})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(include_file "${base}_suites_include.cmake")
    # Lists are handed on joined with "|" (suite names and environment entries never hold one).
    string(REPLACE ";" "|" environment "${ARG_ENVIRONMENT}")
    string(REPLACE ";" "|" own_process "${ARG_OWN_PROCESS_SUITES}")
    string(REPLACE ";" "|" serial "${ARG_SERIAL_SUITES}")
    string(CONCAT content
        "cmake_policy(VERSION 3.22)\n"
        "set(QL_DISCOVER_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
        "set(QL_DISCOVER_BASE [==[${base}]==])\n"
        "set(QL_DISCOVER_ENVIRONMENT [==[${environment}]==])\n"
        "set(QL_DISCOVER_OWN_PROCESS [==[${own_process}]==])\n"
        "set(QL_DISCOVER_SERIAL [==[${serial}]==])\n"
        "set(QL_DISCOVER_TIMEOUT [==[${ARG_TIMEOUT}]==])\n"
        "set(QL_DISCOVER_LAUNCHER [==[${QL_TEST_LAUNCHER}]==])\n"
        "include([==[${QL_TEST_SUITES_SCRIPT}]==])\n"
        "quillon_register_discovered_suites()\n")
    file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# CTest time: (re)lists the executable's tests when needed and registers them.
function(quillon_register_discovered_suites)
    set(exe "${QL_DISCOVER_EXECUTABLE}")
    get_filename_component(name "${exe}" NAME)
    if(NOT EXISTS "${exe}")
        add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
        return()
    endif()

    set(list_file "${QL_DISCOVER_BASE}_test_list.txt")
    if(NOT EXISTS "${list_file}" OR NOT "${list_file}" IS_NEWER_THAN "${exe}"
       OR NOT "${list_file}" IS_NEWER_THAN "${QL_TEST_SUITES_SCRIPT}")
        execute_process(COMMAND "${exe}" --gtest_list_tests
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 300)
        if(NOT result EQUAL 0)
            add_test(${name}_LIST_FAILED ${name}_LIST_FAILED)
            message(WARNING "${exe} --gtest_list_tests failed (${result}):\n${output}\n${errors}")
            return()
        endif()
        file(WRITE "${list_file}" "${output}")
    endif()

    # Suite lines end with "." (a typed suite adds "  # TypeParam = ..."); test lines are indented and a
    # parameterised one adds "  # GetParam() = ...".
    # The comments (values and type names) are dropped before the text is split into lines: they may hold
    # characters that CMake's lists treat specially.
    file(READ "${list_file}" text)
    string(REGEX REPLACE " +#[^\n]*" "" text "${text}")
    string(REGEX REPLACE "[][;]" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^  +(.+)$")
            if(NOT suite STREQUAL "")
                string(MAKE_C_IDENTIFIER "${suite}" key)
                list(APPEND tests_${key} "${CMAKE_MATCH_1}")
            endif()
        elseif(line MATCHES "^([^ ].*)\\.$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
        endif()
    endforeach()

    string(REPLACE "|" ";" environment "${QL_DISCOVER_ENVIRONMENT}")
    string(REPLACE "|" ";" own_process "${QL_DISCOVER_OWN_PROCESS}")
    string(REPLACE "|" ";" serial "${QL_DISCOVER_SERIAL}")
    set(one_by_one "$ENV{QUILLON_TESTS_ONE_BY_ONE}")
    foreach(suite IN LISTS suites)
        string(MAKE_C_IDENTIFIER "${suite}" key)
        set(tests ${tests_${key}})
        # A parameterised suite "Prefix/Suite" keeps one process per test when "Suite" is named.
        string(REGEX REPLACE "^.*/" "" plain_suite "${suite}")
        string(REGEX REPLACE "/[0-9]+$" "" plain_suite "${plain_suite}")
        if(one_by_one OR suite IN_LIST own_process OR plain_suite IN_LIST own_process)
            foreach(test IN LISTS tests)
                if(test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
                    continue()
                endif()
                add_test("${suite}.${test}" ${QL_DISCOVER_LAUNCHER} "${exe}" "--gtest_filter=${suite}.${test}")
                set_tests_properties("${suite}.${test}" PROPERTIES
                    ENVIRONMENT "${environment}" TIMEOUT "${QL_DISCOVER_TIMEOUT}" LABELS "${name}")
            endforeach()
        else()
            # A suite name that another executable registered already gets this executable's name added.
            set(test_name "${suite}")
            get_property(taken GLOBAL PROPERTY QL_REGISTERED_SUITES)
            if(test_name IN_LIST taken)
                set(test_name "${suite}@${name}")
            endif()
            set_property(GLOBAL APPEND PROPERTY QL_REGISTERED_SUITES "${test_name}")
            list(LENGTH tests count)
            # The suite's limit grows with its length: a hang still ends it, a long suite is not cut short even on a
            # loaded machine, where one end-to-end test of a sanitized instrument can take a few minutes.
            math(EXPR timeout "${QL_DISCOVER_TIMEOUT} + 150 * ${count}")
            add_test("${test_name}" ${QL_DISCOVER_LAUNCHER} "${exe}" "--gtest_filter=${suite}.*")
            set_tests_properties("${test_name}" PROPERTIES
                ENVIRONMENT "${environment}" TIMEOUT "${timeout}" LABELS "${name}")
            if(suite IN_LIST serial)
                set_tests_properties("${test_name}" PROPERTIES RUN_SERIAL TRUE)
            endif()
        endif()
    endforeach()
endfunction()
