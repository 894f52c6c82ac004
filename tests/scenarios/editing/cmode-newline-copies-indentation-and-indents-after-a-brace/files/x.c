    /* Text for a C-mode scenario: an indented line ending in a brace, then a closing brace. */
    if (x) {
}
