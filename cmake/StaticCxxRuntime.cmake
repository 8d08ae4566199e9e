# qrx_link_cxx_runtime_statically(TARGET): an executable that carries its
# own C++ runtime (-static-libstdc++ -static-libgcc) and exports it
# (cxx_runtime.dynamic-list), so that a C++ module it loads, which needs the
# shared libstdc++ like any other, binds to the executable's runtime and not
# to a second one. Sanitizer builds keep the shared runtime, which the
# sanitizers' own interceptors expect, and so does any build whose standard
# library is not GCC's libstdc++ (the list names that library's symbols).
set(QRX_CXX_RUNTIME_DYNAMIC_LIST ${CMAKE_CURRENT_LIST_DIR}/cxx_runtime.dynamic-list)
function(qrx_link_cxx_runtime_statically target)
  if(QRX_SANITIZE OR QRX_TSAN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     OR CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
    -Wl,--dynamic-list=${QRX_CXX_RUNTIME_DYNAMIC_LIST})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QRX_CXX_RUNTIME_DYNAMIC_LIST})
endfunction()
