// Compiled after the header of a layer check (-include).
