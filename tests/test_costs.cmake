# The tests that take longest, started first when ctest runs tests in parallel: on two processors
# a long test started last ends the run alone. A build directory's first run has no record of the
# times (ctest keeps one in Testing/Temporary/CTestCostData.txt after it), so a fresh clone's run
# takes these: seconds, roughly the longest each took in a configuration (the address-sanitizer
# host build, the i386 one under qemu-i386, ThreadSanitizer's). A name no configuration builds is
# passed over.
set(kora_test_costs
  ProcessThreads.AnotherProcesssContextMadeCurrentWhileItEndsIsRefusedAsTheCallersOwn_Threads 260
  Wgl.AThousandProcessesTwoAliveAtATimeEachLoadTheirOwnDriver 230
  ProcessThreads.TwoHundredProcessesAliveAtOnceEachMakeAContext 65
  DdClientTest.AnEndedProcessGivesBackEverythingItHeld 36
  BoardReference.EverySceneAgreesWithMesaAndSoftware 28
  DdClientTest.AProgramEndingWhileThreadsDrawExitsZero_Threads 27
  Wgl.TwoThreadsDecideOnOneContextOneAfterTheOther_Threads 26
  GlCallerRounding.EveryCallersModesDrawTheScenesNtsModesDraw 25
  GlTexturePaths.RandomPerspectiveAndProjectiveTrianglesWithinOneOfOpenGlWhereTheGeneralPathIs 25
  Loader.DamagedImagesAreRefusedAsBadFormat 24
  ProcessThreads.ProcessesEndWhileOthersDraw_Threads 23
  NameSpaceTest.AllocationFailureAtEveryRequestLeavesTheTreeValid 16
  GlTexturedWorkloads.LastFrameIsTheSameWithAndWithoutTheRunLoops 15
  MainJob.TheBoardsScanOutShowsTheSameScenesAsMemory 12
  DdClientTest.AProgramEndingWithALiveContextExitsZero 12
  WindowLife.EveryPixelLandsInTheWindowAsItIsNow_Threads 11
  ChannelTest.TwoHundredBringUpsLeaveTheChipWithoutErrors 11
  Wgl.AProgramTearingDownAtExitExitsZero 11
  GlTexturePaths.ClampFarOutsideTheTextureReadsTheNearEdgeOnTheFastPath 11
  GlTexturedWorkloads.ClampedAndMixedWrapFramesAreTheSameWithAndWithoutTheRunLoops 10
  MmxWalk.SameBuffersAsItsLaneModel 10
  TextureFilterColumns.NearestAndLinearTakeTheFloorOverTheWholeFloatRange 10
  NameSpaceTest.RandomSequencesMatchAMapModel 10
  BoardSoak.AnInteractiveProgramsWindowsAndContextsForAWhile_Threads 9
)
while(kora_test_costs)
  list(POP_FRONT kora_test_costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()
