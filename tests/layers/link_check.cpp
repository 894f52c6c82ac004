// Linked with one layer of the editor, whole, and the layers below it: when code of the layer
// calls into a layer above, this program fails to link.
int main() {
    return 0;
}
