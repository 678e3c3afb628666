# Installation as a system library: libKorrin.so.0 with its development link,
# its public headers in the layout the code includes them by ("Kiv/Ptr.h",
# "model/PcieSwitchConfig.h"), a CMake package (find_package(Korrin), target
# Korrin::Korrin) and a pkg-config file (korrin). The stand-ins of the
# platform's libraries install as what they are: their own libraries,
# headers, test hooks, package targets and pkg-config files, in their own
# component "standins" beside the library's "korrin".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(korrin_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korrin)
set(korrin_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Headers install by folder, so that a new one needs no edit here. Test hooks
# (Testing.h and any *Testing.h) go with the stand-ins; a folder's internal
# headers, named in the call, stay behind. A folder that does not exist
# installs nothing.
function(korrin_install_headers folder component)
  set(dir ${PROJECT_SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  set(internal)
  foreach(name IN LISTS ARGN)
    list(APPEND internal PATTERN ${name} EXCLUDE)
  endforeach()
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT ${component}
          FILES_MATCHING PATTERN "*.h" PATTERN "*Testing.h" EXCLUDE ${internal})
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT standins
          FILES_MATCHING PATTERN "*Testing.h")
endfunction()

# The descriptor classes, their cache and the model description are reached
# only by the library's start-up (types/libKorrin.map keeps them local).
korrin_install_headers(Kiv korrin)
korrin_install_headers(model korrin)
korrin_install_headers(types korrin Descriptors.h DescriptorCache.h Korrin.h)
korrin_install_headers(attrlog korrin)
korrin_install_headers(genericif korrin)
# The runtime's record of introspection calls, its id texts, its live-object
# step, its string data's state and its policy's default answers are
# internal to the runtime.
korrin_install_headers(runtime standins AttrLogDefaults.h DescriptionRecord.h HexText.h LiveObjects.h StringState.h)
korrin_install_headers(neighbours standins)

install(TARGETS KivRuntime KorrinNeighbours EXPORT KorrinStandIns
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standins
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS Korrin EXPORT Korrin
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT korrin
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Programs that include the headers need C++20 too.
target_compile_features(Korrin INTERFACE cxx_std_20)

install(EXPORT KorrinStandIns NAMESPACE Korrin:: FILE KorrinStandInsTargets.cmake
        DESTINATION ${korrin_cmake_dir} COMPONENT standins)
install(EXPORT Korrin NAMESPACE Korrin:: FILE KorrinTargets.cmake
        DESTINATION ${korrin_cmake_dir} COMPONENT korrin)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KorrinConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/KorrinConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KorrinConfigVersion.cmake
        DESTINATION ${korrin_cmake_dir} COMPONENT korrin)

# pkg-config files find the prefix from their own place, so that
# `cmake --install --prefix` anywhere gives working ones.
file(RELATIVE_PATH korrin_pc_prefix /${korrin_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" korrin_pc_prefix ${korrin_pc_prefix})
function(korrin_pkgconfig name component description requires library)
  set(pc_name ${name})
  set(pc_description ${description})
  set(pc_requires ${requires})
  set(pc_library ${library})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pkgconfig.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${korrin_pkgconfig_dir} COMPONENT ${component})
endfunction()
korrin_pkgconfig(kiv-runtime standins "Stand-in of the Kiv framework runtime" "" KivRuntime)
korrin_pkgconfig(korrin-neighbours standins "Stand-ins of the neighbouring model libraries" kiv-runtime
                 KorrinNeighbours)
korrin_pkgconfig(korrin korrin "Object model of a modular system's PCIe switches" "kiv-runtime korrin-neighbours"
                 Korrin)
