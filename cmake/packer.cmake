# The external corpora live beside the project, not in it: in shared/corpora next to the project
# or next to one of its parent folders (a checkout may sit deeper). The cache variable or
# the environment variable of the same name names another place.
set(PACKER_CORPORA_DIR "$ENV{PACKER_CORPORA_DIR}" CACHE PATH "Folder holding json-test-suite and png-suite")
if(NOT PACKER_CORPORA_DIR)
  set(candidate_parent "${PROJECT_SOURCE_DIR}/..")
  foreach(level RANGE 3)
    if(EXISTS "${candidate_parent}/shared/corpora/json-test-suite")
      get_filename_component(PACKER_CORPORA_DIR "${candidate_parent}/shared/corpora" ABSOLUTE)
      break()
    endif()
    set(candidate_parent "${candidate_parent}/..")
  endforeach()
endif()
# A clone of a local checkout (as CI makes one) finds them beside the checkout it came from.
if(NOT PACKER_CORPORA_DIR)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C "${PROJECT_SOURCE_DIR}" config --get remote.origin.url
                    OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(origin AND IS_DIRECTORY "${origin}" AND EXISTS "${origin}/../shared/corpora/json-test-suite")
      get_filename_component(PACKER_CORPORA_DIR "${origin}/../shared/corpora" ABSOLUTE)
    endif()
  endif()
endif()

# One test executable per test file; each GoogleTest case becomes a CTest test.
# packer_add_test(<file.cpp> LIBS <targets...> [MAIN <main target>] [LABELS <labels...>])
function(packer_add_test source)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS;LABELS" ${ARGN})
  get_filename_component(name "${source}" NAME_WE)
  get_filename_component(layer "${source}" DIRECTORY)
  get_filename_component(layer "${layer}" NAME)
  set(target "${layer}_${name}")
  if(NOT ARG_MAIN)
    set(ARG_MAIN packer_test_main)
  endif()
  add_executable(${target} "${source}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} packer_test_support ${ARG_MAIN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # Labels are set once the tests are discovered: a list of labels does not survive being passed
  # through the discovery script as a property value.
  if(ARG_LABELS)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${labels_file}"
         "if(${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()
