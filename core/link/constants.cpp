/*
 * A function-local static holds the single global object, built on the first call.
 */
#include "core/link/constants.h"

namespace velsetup {

TGlobalVariables& GlobalVariables() {
    static TGlobalVariables globals;
    return globals;
}

const TConstants& Constants() {
    return GlobalVariables().Constants;
}

}  // namespace velsetup
