// Each line breaks one rule of check_paths.py.
std::string a = source.string();
std::filesystem::path b = std::filesystem::path(chosen_path.toStdString());
QString c = QDir::tempPath();
