# korvalin_embed_text(<target> <input file> <C++ identifier>)
# Makes the file's bytes available as `inline constexpr std::string_view <identifier>` in the
# generated header embedded/<identifier>.h.
function(korvalin_embed_text target input identifier)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${identifier}.h)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DIDENT=${identifier}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTextRun.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/EmbedTextRun.cmake
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${out})
endfunction()
