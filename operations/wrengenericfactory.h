/*
 * Keeps two tables from a key to a plain function that makes a product, one for functions without
 * an argument and one for those that take one. The create() overload chooses the table, so a key
 * registered in one is not found through the other.
 */
#ifndef WRENGENERICFACTORY_H
#define WRENGENERICFACTORY_H

#include <QHash>

// A registry of creator functions by key: the operation factory and the
// downloader factory are built on it.
template <typename Product, typename Key = QString, typename Argument = QString>
class WrenGenericFactory
{
public:
    using Creator = Product *(*)();
    using ArgumentCreator = Product *(*)(const Argument &);

    virtual ~WrenGenericFactory() = default;

    void registerCreator(const Key &key, Creator creator) { m_creators.insert(key, creator); }
    void registerCreator(const Key &key, ArgumentCreator creator) { m_argumentCreators.insert(key, creator); }

    // True for a key in either table, so create(key) can still give null.
    bool contains(const Key &key) const { return m_creators.contains(key) || m_argumentCreators.contains(key); }

    Product *create(const Key &key) const
    {
        // An unknown key yields a null function pointer, hence a null product.
        const Creator creator = m_creators.value(key);
        return creator ? creator() : nullptr;
    }

    Product *create(const Key &key, const Argument &argument) const
    {
        const ArgumentCreator creator = m_argumentCreators.value(key);
        return creator ? creator(argument) : nullptr;
    }

protected:
    WrenGenericFactory() = default;

private:
    QHash<Key, Creator> m_creators;
    QHash<Key, ArgumentCreator> m_argumentCreators;
};

#endif // WRENGENERICFACTORY_H
