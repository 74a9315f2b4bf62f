# Read by ctest after the discovered tests: the longest tests, with their rough time in
# seconds under AddressSanitizer, start first, so that a parallel run on a fresh clone (no
# timings from an earlier run) does not end waiting on one of them alone.
cmake_policy(PUSH)
cmake_policy(SET CMP0064 NEW)
set(lv_test_costs
  "CrashSafety.KilledAtAnyMomentTheRollHoldsOnlyWholeFilesAndTheNextStartClearsLeftovers" 65
  "ImageRendererTest.RenderedPixelsEqualTheKitsDrawingFiltered" 40
  "ColorFilters.SepiaEqualsTheFormulaForEveryColourInEveryCodePath" 21
  "ColorFilters.FastPathsEqualTheScalarFormulas" 21
  "ScriptedShots.FolderCameraPressAfterTheStartIsNeverRefused" 16
  "ShotFiles.FilteredShotsAreTheFullColourShotOfTheSameFrameFiltered" 14
  "ImageRendererTest.ImageFileIsTheZoomCropScaledToTheSizeAndFiltered" 14
  "DemoPictures.TakesItsShotsWithDefaultAndWithBurstTimerSepiaSettings" 14
  "ColorFilters.SepiaAndNegativeInPartsEqualTheScalarFormulas" 14
  "RefusedPresses.AnImageThatCannotBeWrittenLeavesNoThumbnailAndKeepsThePoster" 11
  "PresenterSDLTest.AResizedWindowShowsThePageRenderedAfreshOnBlackAndMapsTheMouseThroughIt" 11
  "ImageRendererTest.ScaledImagesEqualTheKitsDrawingOverTheZoomRange" 11
  "PipeWireCamera.TheDesktopsCameraPortalIsAskedAndItsAnswerHeld" 8
  "PipeWireCamera.ACameraThatGivesNoFrameEndsInTheNoCameraStateAndRecoversWhenFramesCome" 8)
while(lv_test_costs)
  list(POP_FRONT lv_test_costs lv_name lv_cost)
  if(TEST "${lv_name}")
    set_tests_properties("${lv_name}" PROPERTIES COST ${lv_cost})
  endif()
endwhile()
cmake_policy(POP)
