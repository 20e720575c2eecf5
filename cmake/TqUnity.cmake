# Unity builds of the modules and the test programs. A source spends most of
# its compile time on the headers it shares with its neighbours (the standard
# library's templates, GoogleTest, the module's own headers); sources compiled
# a batch at a time parse and emit them once a batch (a cold build of the
# modules takes about a quarter less CPU). Sources of one library or program
# then share a translation unit, so names at file scope (anonymous namespaces
# and statics included) must differ between them: the README's test rules say
# how to name helpers. A source that cannot share stays alone in
# TQ_UNITY_ALONE.
option(TQ_UNITY "Compile each module's and test program's sources in batches (unity build)" ON)
set(TQ_UNITY_BATCH 8 CACHE STRING "Sources of a module or test program per unity batch")

# Sources compiled on their own, by their path from the project's top.
set(TQ_UNITY_ALONE
  # Test sources: each defines a file-scope name that another source of its
  # program defines differently.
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
  # Module sources: each defines a file-scope name that another source of its
  # library defines differently; or leaves a macro or `using` behind it;
  # or registers state at start-up that a program needing only its
  # neighbours did not make before; or holds what a fake library or a test
  # replaces (linked by need, a source alone is left out where the fake
  # stands in; a batch would bring it along).
  agentview/avchardataview.cpp
  agentview/avcharequiptables.cpp
  agentview/avcharname.cpp
  agentview/avcharscene.cpp
  agentview/avcharview.cpp
  agentview/avcharviewskill.cpp
  agentview/avcolor.cpp
  agentview/avfootprint.cpp
  agentview/avgadget.cpp
  agentview/avghost.cpp
  agentview/avghostcolor.cpp
  agentview/avitem.cpp
  agentview/avselect.cpp
  agentview/avshadow.cpp
  agentview/avstreakclass.cpp
  agentview/avtarget.cpp
  agentview/avtrigger.cpp
  alert/alert.cpp
  alert/alertctl.cpp
  base/compress/cmpdict.cpp
  base/os/exe/exeheapclirelease.cpp
  base/os/install/inicon.cpp
  base/os/install/ininstall.cpp
  base/os/ospath.cpp
  base/os/osquitsignal.cpp
  base/rtl/crc.cpp
  base/rtl/pool.cpp
  base/services/bignummont.cpp
  char/charbuff.cpp
  char/charchat.cpp
  char/charhero.cpp
  char/charheroapi.cpp
  char/charmsghandle.cpp
  char/charmsgstore.cpp
  char/charquest.cpp
  char/charrecord.cpp
  char/charscore.cpp
  char/charskill.cpp
  char/charskillinv.cpp
  char/charstatmsg.cpp
  char/charvendor.cpp
  char/charvendormsg.cpp
  chat/ctchatedit.cpp
  chat/ctfilter.cpp
  chat/ctlog.cpp
  composite/compositechoice.cpp
  composite/compositecomponent.cpp
  composite/compositemonster.cpp
  composite/compositeobj.cpp
  composite/compositeplayer.cpp
  download/dnapi.cpp
  download/dnchoice.cpp
  download/dndisc.cpp
  download/dninstalldlg.cpp
  download/dnos.cpp
  download/dnpicturedata.cpp
  download/dnsplash.cpp
  download/dntrack.cpp
  download/dnupdatedlg.cpp
  engine/agent/agentmove.cpp
  engine/agent/agenttrack.cpp
  engine/controls/ctledit.cpp
  engine/controls/ctlmsg.cpp
  engine/controls/ctlprogress.cpp
  engine/controls/ctlscroll.cpp
  engine/controls/ctlslider.cpp
  engine/controls/ctltextmlproc.cpp
  engine/event/evtrec.cpp
  engine/frame/frkey.cpp
  engine/frame/frrect.cpp
  engine/frame/frtimer.cpp
  engine/frame/frtip.cpp
  engine/gr/dx9/dx9frame.cpp
  engine/gr/grbuild.cpp
  engine/gr/grcloud.cpp
  engine/gr/grdev.cpp
  engine/gr/grfont.cpp
  engine/gr/grfvf.cpp
  engine/gr/grgeo.cpp
  engine/gr/grgeopick.cpp
  engine/gr/grlight.cpp
  engine/gr/grlightning.cpp
  engine/gr/grmat.cpp
  engine/gr/grmatrix.cpp
  engine/gr/grmodel.cpp
  engine/gr/grperf.cpp
  engine/gr/grproject.cpp
  engine/gr/grrender.cpp
  engine/gr/grstreak.cpp
  engine/gr/grtex.cpp
  engine/gr/grtex2d.cpp
  engine/gr/grtexcube.cpp
  engine/gr/grtexcubefile.cpp
  engine/gr/grtexfile.cpp
  engine/gr/grtexmod.cpp
  engine/gr/grtransform.cpp
  engine/gr/gruitex.cpp
  engine/gr/img/imgblt.cpp
  engine/gr/img/imgdds.cpp
  engine/gr/img/imgflip.cpp
  engine/gr/img/imgfmt.cpp
  engine/gr/img/imgkernblend.cpp
  engine/gr/img/imgkernblockover.cpp
  engine/gr/img/imgmipdxt.cpp
  engine/gr/img/imgprec.cpp
  engine/gr/img/imgtga.cpp
  engine/gr/img/imgunpack.cpp
  engine/map/path/pathdecompose.cpp
  engine/map/path/pathfinish.cpp
  engine/map/path/pathimport.cpp
  engine/map/path/pathlocate.cpp
  engine/map/path/pathobstacle.cpp
  engine/map/sight/stapi.cpp
  engine/map/sight/stbuild.cpp
  engine/map/sight/stdataimport.cpp
  engine/map/sight/stquery.cpp
  engine/model/amet/mdleffects.cpp
  engine/model/mdlclock.cpp
  engine/model/mdldebug.cpp
  engine/model/mdldebughull.cpp
  engine/model/mdldecompcloth.cpp
  engine/model/mdldecompcombine.cpp
  engine/model/mdlinstfxstep.cpp
  engine/model/mdlinstresolve.cpp
  engine/model/mdlload.cpp
  engine/model/mdlpreload.cpp
  engine/services/postproc/postproc.cpp
  engine/sound/ds/dsdev.cpp
  engine/sound/mutedev.cpp
  engine/sound/nulldev.cpp
  engine/sound/sndcat.cpp
  engine/sound/sndmusic.cpp
  engine/sound/sndreverb.cpp
  engine/sound/sndsound.cpp
  engine/sound/sndsys.cpp
  engine/text/textcontext.cpp
  guild/guildroster.cpp
  item/cli/itemquery.cpp
  item/cli/itemreq.cpp
  mission/cli/msclimsg.cpp
  net/diaglib/diagrun.cpp
  net/filecli/fcsrv.cpp
  net/filecli/filecli.cpp
  net/gamelib/gcauth.cpp
  net/gamelib/gcauthmsg.cpp
  net/gamelib/gcdispatch.cpp
  net/gamelib/gcgame.cpp
  net/gamelib/gcportal.cpp
  net/gamelib/gcreqstore.cpp
  net/gamelib/gmrules.cpp
  net/msg/msgprop.cpp
  party/cli/partymsg.cpp
  party/cli/partysearch.cpp
  platform/d3d9/d3d9glpixel.cpp
  platform/d3d9/d3d9glprog.cpp
  platform/d3d9/d3d9glps.cpp
  platform/d3d9/d3d9rec.cpp
  platform/d3d9/d3d9shader.cpp
  platform/sound/platfmod.cpp
  platform/window/platdevwinsdl.cpp
  platform/window/platinput.cpp
  platform/window/platseen.cpp
  platform/window/platwindow.cpp
  platform/window/platwindowapi.cpp
  pref/prdataupgrade.cpp
  tests/support/testarchive.cpp
  ui/account/uiactctllogin.cpp
  ui/account/uiactdlglogin.cpp
  ui/account/uiactemail.cpp
  ui/account/uiacteula.cpp
  ui/account/uiactlogin.cpp
  ui/account/uiactmatrix.cpp
  ui/account/uiactsecauth.cpp
  ui/account/uiactvalidation.cpp
  ui/char/uichmodel.cpp
  ui/char/uichpaidrename.cpp
  ui/char/uichplay.cpp
  ui/char/uichrename.cpp
  ui/char/uichselect.cpp
  ui/char/uichselector.cpp
  ui/controls/uictlprogressbar.cpp
  ui/game/default/uigamedefault.cpp
  ui/game/gmcamera.cpp
  ui/game/gmcamsolve.cpp
  ui/game/gmparty.cpp
  ui/game/gmview.cpp
  ui/game/uigameframe.cpp
  ui/loading/ldframe.cpp
  ui/pregame/default/uipregamecharmodel.cpp
  ui/pregame/default/uipregamestage.cpp
  ui/pregame/uipregamecamera.cpp
  ui/uictlweblink.cpp
  ui/uidistrict.cpp
  ui/uilang.cpp
  ui/uilanghost.cpp
  ui/uimisc.cpp
  ui/uinetstatus.cpp
  ui/uiartistrystatus.cpp
  ui/uioptgeneral.cpp
  ui/uioptgraphics.cpp
  ui/uioptgraphicsadv.cpp
  ui/uidlgdevsound.cpp
  ui/uioptcustomize.cpp
  ui/uioptions.cpp
  ui/uioptkeys.cpp
  ui/uioptsound.cpp
  ui/uireconnect.cpp
  ui/uiroot.cpp
  ui/uiscreenshot.cpp
  ui/uistart.cpp
  ui/uiterritory.cpp
  ui/uiwindowbutton.cpp
)

# tq_unity(<target> <sources...>): the target's sources in batches, except
# those of TQ_UNITY_ALONE.
function(tq_unity target)
  if(NOT TQ_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${TQ_UNITY_BATCH})
  # A batch includes its sources, so GCC takes a type in a source's
  # anonymous namespace (a test's fixture) for one in a header; within one
  # library or program that is fine.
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
