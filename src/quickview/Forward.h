/*
 * Lets headers name these classes without including their full definitions.
 */
#pragma once

namespace lumivane {

class DeleteCancelView;
class SendImageView;
class ThumbnailManager;
class ThumbnailView;
class ThumbnailViewDelegate;
class ThumbnailViewManager;

}
