# Read by ctest after the discovered tests: the longest tests, with their rough time in
# seconds under AddressSanitizer, start first, so that a parallel run on a fresh clone (no
# timings from an earlier run) does not end waiting on one of them alone.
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
  # ctest passes over a name that this build has not (a build of only some modules).
  set_tests_properties("${lv_name}" PROPERTIES COST ${lv_cost})
endwhile()
