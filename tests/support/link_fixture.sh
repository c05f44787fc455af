# Sourced by the Wine runners: symbolic links made on the host side for the file layer's tests.
# Wine shows them as reparse points but cannot make them. Sets PACKER_LINK_FIXTURE to the folder
# as Windows names it; the caller removes "$fixture" when it is done.
fixture="$(mktemp -d)"
mkdir "$fixture/real"
printf x > "$fixture/real/file.txt"
ln -s real "$fixture/link"
ln -s real/file.txt "$fixture/file-link"
export PACKER_LINK_FIXTURE="Z:${fixture//\//\\}"
