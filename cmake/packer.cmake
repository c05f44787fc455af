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
# packer_add_test(<file.cpp> LIBS <targets...> [MAIN <main target>] [LABELS <labels...>]
#                 [NOT_ON_WINDOWS <Suite.Case patterns...>])
# NOT_ON_WINDOWS names the cases that a Windows build leaves out, each for a reason given where it
# is named: what only POSIX has (name bytes that are not UTF-8, names Windows forbids, the execute
# permission), what a Linux host is expected to be, or what Wine cannot do (make links, end a Linux
# host program with the job of the Windows program that started it, offer fonts to the offscreen
# platform).
function(packer_add_test source)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS;LABELS;NOT_ON_WINDOWS" ${ARGN})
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
  set(filter "")
  if(WIN32 AND ARG_NOT_ON_WINDOWS)
    list(JOIN ARG_NOT_ON_WINDOWS ":" excluded)
    set(filter TEST_FILTER "-${excluded}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter}
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # Labels are set once the tests are discovered: a list of labels does not survive being passed
  # through the discovery script as a property value.
  if(ARG_LABELS)
    # Wine sets up a fresh prefix per test; two of them starting at once have failed to load
    # kernel32, so the Wine tests run one at a time.
    set(lock "")
    if("wine" IN_LIST ARG_LABELS)
      set(lock " RESOURCE_LOCK wine")
    endif()
    # On Windows the tests of the catalog client trust its test authority through the user's root
    # store, which each test process changes; two at once in one prefix have lost a handshake.
    if(WIN32 AND ("catalog" IN_LIST ARG_LABELS OR "publish_gui" IN_LIST ARG_LABELS))
      set(lock " RESOURCE_LOCK user_root_store")
    endif()
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${labels_file}"
         "if(${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\"${lock})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# A layer is one folder, one library target and one namespace root of the same name. Its headers
# are reachable only through an include root of its own, a folder holding one link to the layer's
# sources, so a target sees the headers of the layers it links and no others.
# packer_layer(<name> <include path> [GENERATED <folder>] SOURCES <files...>)
function(packer_layer name include_path)
  cmake_parse_arguments(ARG "" "GENERATED" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set(root "${CMAKE_BINARY_DIR}/layers/${name}")
  get_filename_component(parent "${root}/${include_path}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(REMOVE "${root}/${include_path}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${include_path}" SYMBOLIC)
  target_include_directories(${name} PUBLIC "${root}" ${ARG_GENERATED})
  set_property(GLOBAL APPEND PROPERTY PACKER_LAYERS ${name})
  set_target_properties(${name} PROPERTIES PACKER_LAYER_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
                        PACKER_LAYER_INCLUDE "${include_path}")
endfunction()

# Writes each layer's folder, include path, its other include folders (generated headers), links
# and public links, one line each, for the test that holds every include against the layers its
# target links.
function(packer_write_layers file)
  get_property(layers GLOBAL PROPERTY PACKER_LAYERS)
  set(text "")
  foreach(layer ${layers})
    get_target_property(dir ${layer} PACKER_LAYER_DIR)
    get_target_property(include_path ${layer} PACKER_LAYER_INCLUDE)
    get_target_property(folders ${layer} INCLUDE_DIRECTORIES)
    set(generated "")
    foreach(folder ${folders})
      if(NOT folder MATCHES "^${CMAKE_BINARY_DIR}/layers/")
        list(APPEND generated "${folder}")
      endif()
    endforeach()
    string(REPLACE ";" "|" generated "${generated}")
    get_target_property(links ${layer} LINK_LIBRARIES)
    get_target_property(public ${layer} INTERFACE_LINK_LIBRARIES)
    string(REPLACE ";" " " links "${links}")
    string(REPLACE ";" " " public "${public}")
    string(APPEND text "${layer}\t${dir}\t${include_path}\t${generated}\t${links}\t${public}\n")
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()
