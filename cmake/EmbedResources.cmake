# Files built into the program as bytes. Both functions generate C++ sources at build time
# through cmake/EmbedRun.cmake; a changed input regenerates and rebuilds its source.
#
# korvalin_embed_text(<target> <input file> <C++ identifier>)
#   The file's bytes as `inline constexpr std::string_view Korvalin::Embedded::<identifier>`
#   in the generated header embedded/<identifier>.h.
#
# korvalin_embed_resources(<target> <root folder> [EXCLUDE <sub-folder>...])
#   Every file under the root folder (but the excluded sub-folders) as one entry of the table
#   behind base/Resources.h, under its path from the root with a leading "/"
#   ("/Overlay/Images/Crosshair.png"). Adding or removing a file re-runs the configuration.

set(KORVALIN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedRun.cmake)

function(korvalin_embed_text target input identifier)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${identifier}.h)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODE=text -DINPUT=${input} -DOUTPUT=${out} -DIDENT=${identifier}
            -P ${KORVALIN_EMBED_SCRIPT}
    DEPENDS ${input} ${KORVALIN_EMBED_SCRIPT}
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${out})
endfunction()

function(korvalin_embed_resources target root)
  cmake_parse_arguments(PARSE_ARGV 2 EMBED "" "" "EXCLUDE")
  file(GLOB_RECURSE files RELATIVE ${root} CONFIGURE_DEPENDS ${root}/*)
  foreach(folder IN LISTS EMBED_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "^${folder}/")
  endforeach()
  list(SORT files)

  # The list of files goes to the generator through a file that changes only when the list
  # does, so an unchanged tree does not regenerate the table.
  set(dir ${CMAKE_BINARY_DIR}/generated/resources)
  set(manifest ${dir}/${target}.files)
  string(REPLACE ";" "\n" manifest_text "${files}")
  file(WRITE ${manifest}.new "${manifest_text}\n")
  file(COPY_FILE ${manifest}.new ${manifest} ONLY_IF_DIFFERENT)
  file(REMOVE ${manifest}.new)

  set(inputs)
  foreach(file IN LISTS files)
    list(APPEND inputs ${root}/${file})
  endforeach()
  set(out ${dir}/${target}Resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODE=resources -DROOT=${root} -DMANIFEST=${manifest}
            -DOUTPUT=${out} -P ${KORVALIN_EMBED_SCRIPT}
    DEPENDS ${inputs} ${manifest} ${KORVALIN_EMBED_SCRIPT}
    COMMENT "Embedding the resources under ${root}")
  target_sources(${target} PRIVATE ${out})
endfunction()
