// qemu-i386 reports a guest's fatal signal on the guest's own stderr ("qemu: uncaught target
// signal 6 (Aborted) - core dumped"), so a death test captures that line after the program's
// message. DEATH_MESSAGE("^exact message\n") matches the message alone on both routes.
#pragma once

#define DEATH_MESSAGE(pattern) pattern "(qemu: uncaught target signal [^\n]*\n)?$"
