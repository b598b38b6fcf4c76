// The engine's records live in the files beside this one; each registers itself by
// its type name, so programs that read records by name link this library whole.
