#ifndef PELTOSCRIPTDYNAMIC_H
#define PELTOSCRIPTDYNAMIC_H

// Re-creates the dynamic variables ("$user.convos", "$convo.*", "$message.*")
// in the current scope from the console's conversation list, open
// conversation and selected message. Console thread only; the lists are read
// under their own semaphores.
void refreshDynamicVariables();

#endif
