// The process's descriptor limit, raised at start.
#pragma once

// Raises the soft RLIMIT_NOFILE to the hard limit: a desktop session starts
// programs at 1024, which a server with many clients soon uses up.  Returns
// the soft limit now in force.
long RaiseDescriptorLimit();
