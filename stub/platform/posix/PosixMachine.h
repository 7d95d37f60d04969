/* PosixMachine: the machine around the installer as the host describes it. */
#ifndef SFX_POSIX_MACHINE_H
#define SFX_POSIX_MACHINE_H

void ResetMachine();

#endif
