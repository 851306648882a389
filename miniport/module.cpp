// This deliverable's entry points are added by the issues that build its subsystem.
