// The delete tab's button backgrounds are resources at 1×, 2× and 3×, at the buttons' size.

#include "kit/ui/ArtChecks.h"

#include <gtest/gtest.h>

TEST(DeleteTabImages, EveryButtonImageIsThereAtEveryScale)
{
    for (const char* name :
        { "db_delete.png", "db_delete_p.png", "db_email.png", "db_email_p.png", "db_email_dsble.png" })
        arttest::expectImageAtEveryScale(name, { 60, 44 });
}
