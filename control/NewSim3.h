#pragma once

#include "control/DirectoryDialog.h"
