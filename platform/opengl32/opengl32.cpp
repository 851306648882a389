// opengl32: loads the client driver and forwards the gl* and wgl* calls.
