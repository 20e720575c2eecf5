# Unity builds of the test programs. A test source spends most of its compile
# time on GoogleTest and the standard library's templates, the same in every
# source; a program's sources compiled a batch at a time parse and emit them
# once a batch. Sources of one program then share a translation unit, so
# names at file scope (anonymous namespaces and statics included) must differ
# between them: the README's test rules say how tests name their helpers.
# A source that cannot share stays alone in TQ_UNITY_ALONE.
option(TQ_UNITY "Compile each test program's sources in batches (unity build)" ON)
set(TQ_UNITY_BATCH 8 CACHE STRING "Sources of a test program per unity batch")

# Test sources compiled on their own, by their path from the project's top:
# each defines a file-scope name that another source of its program defines
# differently.
set(TQ_UNITY_ALONE
  base/os/exe/errdump/tests/ederror_test.cpp
  base/os/install/tests/ininstall_test.cpp
  base/os/tests/ospatch_test.cpp
  base/rtl/exe/tests/archivekill_test.cpp
  base/rtl/tests/list_test.cpp
  char/tests/charmsg_test.cpp
  char/tests/charpeer_test.cpp
  const/tests/constgame_test.cpp
  const/tests/constlookup_test.cpp
  const/tests/constprog_test.cpp
  const/tests/constsealed_test.cpp
  download/tests/dnsplash_test.cpp
  engine/event/tests/evtsync_test.cpp
  engine/event/tests/evtthread_test.cpp
  engine/frame/tests/frmsg_test.cpp
  engine/frame/tests/frrecord_test.cpp
  engine/frame/tests/frrelation_test.cpp
  engine/frame/tests/frupdate_test.cpp
  engine/gr/dx9/tests/dx9draw_test.cpp
  engine/gr/dx9/tests/dx9shaderbinary_test.cpp
  engine/gr/dx9/tests/dx9vsoracle_test.cpp
  engine/gr/dx9/tests/gl/defaultvisual.cpp
  engine/gr/dx9/tests/gl/dx9fxgl_test.cpp
  engine/gr/dx9/tests/gl/dx9targetgl_test.cpp
  engine/gr/dx9/tests/gl/dx9texfilegl_test.cpp
  engine/gr/dx9/tests/gl/dx9texgl_test.cpp
  engine/gr/tests/grcloud_test.cpp
  engine/gr/tests/grcullgrid_test.cpp
  engine/gr/tests/grfrustum_test.cpp
  engine/gr/tests/grgeopick_test.cpp
  engine/gr/tests/grtexcube_test.cpp
  engine/gr/tests/grtexfile_test.cpp
  engine/gr/tests/grtexmod_test.cpp
  engine/gr/tests/gruitex_test.cpp
  engine/sound/tests/fmoddev_test.cpp
  net/filecli/tests/fcdep_test.cpp
  net/gamelib/tests/gcauth_test.cpp
  net/gamelib/tests/gcconn_test.cpp
  net/gamelib/tests/gclogin_test.cpp
  platform/d3d9/tests/d3d9shader_test.cpp
  pref/tests/prconst_test.cpp
  pref/tests/prdata_test.cpp
  pref/tests/prflush_test.cpp
)

# tq_unity(<target> <sources...>): the target's sources in batches, except
# those of TQ_UNITY_ALONE.
function(tq_unity target)
  if(NOT TQ_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${TQ_UNITY_BATCH})
  # A batch includes its sources, so GCC takes a fixture in a source's
  # anonymous namespace for one in a header; within one program that is fine.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    if(rel IN_LIST TQ_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
