// The staging dialog.
#include "NetStage.h"

void RegisterStageDialog() {}
