/*
 * Holds the one process-wide helper, built on first use.
 */
#include "platform/system/move_to_applications.h"

namespace quillet {

MoveToApplications& MoveToApplications::shared() {
    static MoveToApplications helper;
    return helper;
}

}  // namespace quillet
