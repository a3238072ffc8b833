// Placeholder so the library has a source until the engine's own files land.
