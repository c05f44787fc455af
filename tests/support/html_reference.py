#!/usr/bin/env python3
"""The catalog page reader written over Python's own html.parser, as a reference for the program's.

Usage: html_reference.py PAGES.json
PAGES.json holds {"catalog": base address, "pages": [text, ...]}. Prints a JSON array with one
{"csrf", "manage", "text", "tags"} object a page: what the program's FormParser keeps, and every
start tag as [name, [[attribute, value], ...]] (an attribute without a value has the value "").
"""
import html.parser
import json
import re
import sys

MANAGEMENT_PATH = re.compile(r"/manage/[a-f0-9]{64}")


class FormParser(html.parser.HTMLParser):
    def __init__(self, catalog):
        super().__init__(convert_charrefs=True)
        self.catalog = catalog
        self.csrf = ""
        self.manage = ""
        self.text = []
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append([tag, [[name, value or ""] for name, value in attrs]])
        attributes = dict(attrs)  # of a repeated name the last one counts
        if tag == "input" and attributes.get("name") == "csrf":
            self.csrf = attributes.get("value") or ""
        elif tag == "a":
            href = attributes.get("href") or ""
            if MANAGEMENT_PATH.fullmatch(href):
                self.manage = self.catalog + href

    def handle_data(self, data):
        self.text.append(data)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    results = []
    for page in request["pages"]:
        parser = FormParser(request["catalog"])
        parser.feed(page)
        parser.close()
        results.append({"csrf": parser.csrf, "manage": parser.manage, "text": parser.text, "tags": parser.tags})
    json.dump(results, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
