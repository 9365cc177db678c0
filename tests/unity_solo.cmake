# Sources that the test build compiles on their own rather than in a
# batch with others: each defines, at file scope, a name that another file
# of its batch defines too, or changes the compiler's state for the rest
# of its file (a target pragma).
set(KX_UNITY_SOLO
  commands/cmd_fnformat.cpp
  controls/ctl_buttondraw.cpp
  controls/ctl_graphicdraw.cpp
  controls/ctl_graphiceditor.cpp
  foundation/fnd_memory.cpp
  foundation/fnd_number.cpp
  graphics/library/gfx_contextpaint.cpp
  graphics/library/gfx_fontfiles.cpp
  graphics/library/gfx_layer.cpp
  graphics/pixels/pix_inkcombine.cpp
  installer/ins_startup.cpp
  media/med_imagedraw.cpp
  media/med_playercontroller.cpp
  objects/obj_cardedit.cpp
  objects/obj_groupscroll.cpp
  objects/obj_oldstackres.cpp
  platform/shim/shim_x11dnd.cpp
  platform/shim/shim_x11targets.cpp
  platform/shim/shim_x11tray.cpp
  platform/windows/win_gtkmodule.cpp
  platform/windows/win_metafile.cpp
  script/scr_chunkindex.cpp
  script/scr_variablevalue.cpp
  script/scr_workvalue.cpp
  services/svc_xtableexternal.cpp
  text/formats/txt_htmltext.cpp
  text/formats/txt_rtfreader.cpp
  text/formats/txt_rtftext.cpp
  text/model/txt_paragraphdraw.cpp
  text/model/txt_paragraphprops.cpp
  text/model/txt_paragraphvalues.cpp
  text/model/txt_runstepping.cpp
  text/model/txt_textrundraw.cpp
)

# Compiles the given target's sources in batches, except the solo ones.
function(kx_batch_sources target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # A file's record that holds a type of the file's own anonymous namespace
  # is sound in the file; in a batch the file is no longer the main file,
  # and GCC would warn as if it were a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  foreach(source ${KX_UNITY_SOLO})
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                 PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
