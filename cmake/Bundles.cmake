# Service bundles: a shared library packed with its resources into a ".bndl" archive at build time
# by the project's own packing program.

function(_bundle_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# project_add_bundle(<target>
#   SYMBOLIC_NAME <name> VERSION <M.m.r> [NAME <service type>] [VENDOR <text>] [COPYRIGHT <text>]
#   [LIBRARY <shared library target> ACTIVATOR <class>]
#   [FILES <resource files...>] [REQUIRES <symbolicName>@<M.m.r>...] [OUTPUT_DIR <dir>])
# Builds <OUTPUT_DIR>/<symbolicName>_<version>.bndl (default ${CMAKE_BINARY_DIR}/bundles) as part of
# ALL; the target's property BUNDLE_FILE holds the archive's path.
function(project_add_bundle TARGET)
  cmake_parse_arguments(B "" "LIBRARY;ACTIVATOR;SYMBOLIC_NAME;VERSION;NAME;VENDOR;COPYRIGHT;OUTPUT_DIR"
                        "FILES;REQUIRES" ${ARGN})
  if(NOT B_SYMBOLIC_NAME OR NOT B_VERSION)
    message(FATAL_ERROR "project_add_bundle(${TARGET}) needs SYMBOLIC_NAME and VERSION")
  endif()
  if((B_LIBRARY AND NOT B_ACTIVATOR) OR (B_ACTIVATOR AND NOT B_LIBRARY))
    message(FATAL_ERROR "project_add_bundle(${TARGET}) needs LIBRARY and ACTIVATOR together")
  endif()
  if(NOT B_NAME)
    set(B_NAME ${B_SYMBOLIC_NAME})
  endif()
  if(NOT B_OUTPUT_DIR)
    set(B_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bundles)
  endif()

  set(manifest "")
  foreach(field NAME SYMBOLIC_NAME VERSION VENDOR COPYRIGHT)
    _bundle_xml_escape(value "${B_${field}}")
    string(TOLOWER ${field} element)
    if(field STREQUAL "SYMBOLIC_NAME")
      set(element symbolicName)
    endif()
    string(APPEND manifest "    <${element}>${value}</${element}>\n")
  endforeach()
  foreach(requirement ${B_REQUIRES})
    string(REPLACE "@" ";" parts "${requirement}")
    list(GET parts 0 depName)
    list(LENGTH parts count)
    set(depVersion "")
    if(count GREATER 1)
      list(GET parts 1 depVersion)
    endif()
    string(APPEND manifest "    <dependency><symbolicName>${depName}</symbolicName><version>${depVersion}</version></dependency>\n")
  endforeach()
  set(depends BundleCreator ${B_FILES})
  if(B_LIBRARY)
    _bundle_xml_escape(activator "${B_ACTIVATOR}")
    string(APPEND manifest "    <activator><class>${activator}</class><library>$<TARGET_FILE:${B_LIBRARY}></library></activator>\n")
    list(APPEND depends ${B_LIBRARY})
  endif()
  set(files "")
  foreach(file ${B_FILES})
    get_filename_component(absolute "${file}" ABSOLUTE)
    list(APPEND files "${absolute}")
  endforeach()
  list(JOIN files "," fileList)
  _bundle_xml_escape(fileList "${fileList}")

  set(spec ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.bndlspec)
  file(GENERATE OUTPUT ${spec} CONTENT
"<bundlespec>
  <manifest>
${manifest}  </manifest>
  <files>${fileList}</files>
</bundlespec>
")
  set(archive ${B_OUTPUT_DIR}/${B_SYMBOLIC_NAME}_${B_VERSION}.bndl)
  add_custom_command(OUTPUT ${archive}
    COMMAND BundleCreator ${spec} --output-dir=${B_OUTPUT_DIR}
    DEPENDS ${depends} ${spec}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Packing ${B_SYMBOLIC_NAME}_${B_VERSION}.bndl"
    VERBATIM)
  add_custom_target(${TARGET} ALL DEPENDS ${archive})
  set_target_properties(${TARGET} PROPERTIES BUNDLE_FILE ${archive})
endfunction()

# project_add_service_bundle(<target> SOURCES <src...> ACTIVATOR <class> NAME <service type>
#   [SYMBOLIC_NAME <name>] [VERSION <M.m.r>] [LIBS <lib...>] [FILES <resource files...>]
#   [REQUIRES <symbolicName>@<M.m.r>...] [OUTPUT_DIR <dir>])
# Builds the service's sources as the shared library <target> (tests and other bundles may link it)
# and packs it as the bundle target <target>_bundle. The symbolic name defaults to
# "arvolt.<target>", the version to 2.7.1, the archive's folder to
# ${CMAKE_BINARY_DIR}/bundles/<symbolicName>_<version>, where the agent looks configured bundles up.
function(project_add_service_bundle TARGET)
  cmake_parse_arguments(S "" "ACTIVATOR;NAME;SYMBOLIC_NAME;VERSION;OUTPUT_DIR" "SOURCES;LIBS;FILES;REQUIRES"
                        ${ARGN})
  if(NOT S_SOURCES OR NOT S_ACTIVATOR OR NOT S_NAME)
    message(FATAL_ERROR "project_add_service_bundle(${TARGET}) needs SOURCES, ACTIVATOR and NAME")
  endif()
  if(NOT S_SYMBOLIC_NAME)
    set(S_SYMBOLIC_NAME arvolt.${TARGET})
  endif()
  if(NOT S_VERSION)
    set(S_VERSION 2.7.1)
  endif()
  if(NOT S_OUTPUT_DIR)
    set(S_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bundles/${S_SYMBOLIC_NAME}_${S_VERSION})
  endif()
  add_library(${TARGET} SHARED ${S_SOURCES})
  target_link_libraries(${TARGET} PUBLIC service_bundle_activator ${S_LIBS})
  project_add_bundle(${TARGET}_bundle
    LIBRARY ${TARGET} ACTIVATOR ${S_ACTIVATOR}
    NAME ${S_NAME} SYMBOLIC_NAME ${S_SYMBOLIC_NAME} VERSION ${S_VERSION}
    FILES ${S_FILES} REQUIRES ${S_REQUIRES}
    OUTPUT_DIR ${S_OUTPUT_DIR})
endfunction()
