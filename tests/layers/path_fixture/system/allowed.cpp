// The system layer may do all of it.
std::string a = source.string();
