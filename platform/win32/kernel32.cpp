// Win32 user-mode services of the emulated system.
