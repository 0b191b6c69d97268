# vusk_version_resource(TARGET DESCRIPTION): gives a Windows program its
# version information, from project()'s version, so that every program and
# package shows the same number.
function(vusk_version_resource target description)
  set(VUSK_PROGRAM_NAME ${target})
  set(VUSK_FILE_DESCRIPTION ${description})
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
