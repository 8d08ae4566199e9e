# qrx_embed_file(INPUT SYMBOL OUTPUT): a C++ source defining
#   std::span<const std::uint8_t> qrx::embedded::SYMBOL()
# that holds the bytes of INPUT.
function(qrx_embed_file input symbol output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DSYMBOL=${symbol} -DOUTPUT=${output}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file_script.cmake
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file_script.cmake
    COMMENT "Embedding ${input}")
endfunction()

# qrx_compile_messages(SOURCE OUTPUT): a message file compiled from its source.
function(qrx_compile_messages source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND qrxmsgc ${source} ${output}
    DEPENDS qrxmsgc ${source}
    COMMENT "Compiling messages ${source}")
endfunction()
