# The Windows zip: both programs, README.txt, SETUP.txt (the setup guide),
# LICENSE.txt and the manual pages as plain text, all with CR LF line ends,
# and the demo BBS with its demo.bat. Everything installs flat into the prefix, which is the zip's top
# folder (the programs alone without KESTRIN_WINDOWS_ZIP). Included from
# packaging.cmake.

# A cross build has no sensible system prefix: by default, cmake --install
# fills the zip's folder in the build directory.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${PROJECT_BINARY_DIR}/kestrin-${PROJECT_VERSION}-windows-x64
    CACHE PATH "Where cmake --install puts the zip's files" FORCE)
endif()
install(TARGETS ${kestrin_programs} RUNTIME DESTINATION .)

# The rest needs groff, python3 and the host's C++ compiler, which the test builds do not.
option(KESTRIN_WINDOWS_ZIP "Build the Windows zip's texts and demo BBS (needs groff, python3 and a host g++)" OFF)
if(NOT KESTRIN_WINDOWS_ZIP)
  return()
endif()

set(kestrin_zip_dir ${PROJECT_BINARY_DIR}/zip)
set(kestrin_texts)
function(kestrin_windows_text input output)
  add_custom_command(OUTPUT ${kestrin_zip_dir}/${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${kestrin_zip_dir}/${output} ${ARGN}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_text.cmake
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_text.cmake ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plain_text.py
    COMMENT "Writing ${output} for the zip"
    VERBATIM)
  list(APPEND kestrin_texts ${kestrin_zip_dir}/${output})
  set(kestrin_texts ${kestrin_texts} PARENT_SCOPE)
endfunction()

# README.txt is the Windows sysop's own page; SETUP.txt the guide as plain text.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY)
kestrin_windows_text(${PROJECT_BINARY_DIR}/README.txt README.txt)
if(NOT KESTRIN_PYTHON3)
  message(FATAL_ERROR "The zip's SETUP.txt needs python3")
endif()
kestrin_windows_text(${PROJECT_SOURCE_DIR}/docs/SETUP.md SETUP.txt -DPYTHON=${KESTRIN_PYTHON3}
  -DMARKDOWN=${PROJECT_SOURCE_DIR}/cmake/plain_text.py)
kestrin_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
find_program(KESTRIN_GROFF groff REQUIRED)
foreach(program IN LISTS kestrin_programs)
  kestrin_windows_text(${PROJECT_SOURCE_DIR}/man/${program}.1 ${program}.txt -DGROFF=${KESTRIN_GROFF})
endforeach()

# The demo writer runs on the build machine: it is built there, with the
# host's compiler, as a project of its own from these same sources.
include(ExternalProject)
set(kestrin_host_demo ${PROJECT_BINARY_DIR}/host/kestrin_demo)
ExternalProject_Add(kestrin_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/host
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_INSPECT=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kestrin_demo
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${kestrin_host_demo}
  INSTALL_COMMAND ""
  EXCLUDE_FROM_ALL ON)
add_custom_command(OUTPUT ${kestrin_zip_dir}/demo.bat
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kestrin_zip_dir}/demo
  COMMAND ${kestrin_host_demo} --windows ${kestrin_zip_dir}
  DEPENDS ${kestrin_host_demo}
  COMMENT "Writing the demo BBS and demo.bat for the zip"
  VERBATIM)

add_custom_target(kestrin_zip_files ALL DEPENDS ${kestrin_texts} ${kestrin_zip_dir}/demo.bat)
install(FILES ${kestrin_texts} ${kestrin_zip_dir}/demo.bat DESTINATION .)
install(DIRECTORY ${kestrin_zip_dir}/demo DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME kestrin-${PROJECT_VERSION}-windows-x64)
