# The library as a package: `cmake --install` puts the headers a native
# caller needs (the frame, the library's assembly, the subsystems' state and
# the stand-in kernel that hosts it), the static libraries, the loadable
# modules (the library and the problem-support module), a CMake package
# (find_package(QRXNL001)), a pkg-config file, and the tool with its manual.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QRX_PACKAGE_VERSION 1.0.0)
set(QRX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qrxnl001)
set(QRX_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qrxnl001)
set(QRX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QRXNL001)

foreach(folder frame library messages runtime probe request resources zephos)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers} DESTINATION ${QRX_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/msgfile/msgfile.h DESTINATION ${QRX_INSTALL_INCLUDEDIR}/msgfile)

set(QRX_INSTALLED_FLOORS qrx_library qrx_messages qrx_probe qrx_runtime zephos qrx_library_resources qrx_resources qrx_request qrx_frame msgfile codepage)
foreach(target ${QRX_INSTALLED_FLOORS})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${QRX_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} INTERFACE cxx_std_20)
endforeach()
install(TARGETS ${QRX_INSTALLED_FLOORS} EXPORT QRXNL001Targets
  ARCHIVE DESTINATION ${QRX_INSTALL_LIBDIR})
install(TARGETS QRXNL001 QRXPSI16 LIBRARY DESTINATION ${QRX_INSTALL_LIBDIR})
if(TARGET qrxnl_run_engine)
  # qrxnl run's machine, which the tool loads from the same directory.
  install(TARGETS qrxnl_run_engine LIBRARY DESTINATION ${QRX_INSTALL_LIBDIR})
endif()
# The tool, which finds QRXPSI16.so in that directory, its manual page, and
# its completion for bash, where bash-completion looks for it by the
# command's name.
install(TARGETS qrxnl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/tools/qrxnl/qrxnl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/qrxnl/qrxnl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME qrxnl)
install(EXPORT QRXNL001Targets NAMESPACE QRXNL001:: DESTINATION ${QRX_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QRXNL001Config.cmake.in
  ${CMAKE_BINARY_DIR}/package/QRXNL001Config.cmake
  INSTALL_DESTINATION ${QRX_INSTALL_CMAKEDIR}
  PATH_VARS QRX_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QRXNL001ConfigVersion.cmake
  VERSION ${QRX_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QRXNL001Config.cmake
  ${CMAKE_BINARY_DIR}/package/QRXNL001ConfigVersion.cmake DESTINATION ${QRX_INSTALL_CMAKEDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/qrxnl001.pc.in ${CMAKE_BINARY_DIR}/package/qrxnl001.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/qrxnl001.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
