// Linked with every object of one of the program's libraries and only
// what that library says it links: a symbol it takes from elsewhere (a
// backend, the entry, a library it does not name) fails the link.
int main() { return 0; }
