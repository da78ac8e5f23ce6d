// The signal class of the file workers, for the meta-object compiler.
#include "FileWorker.h"
