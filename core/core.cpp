// core/core.cpp: placeholder until the first component lands.
